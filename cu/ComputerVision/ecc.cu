// Correlation-based image alignment (enhanced correlation coefficient).
//
// Each iteration warps the input, its gradients and a mask of ones into the
// template frame, forms the six-parameter Jacobian of the affine warp on the
// device, reduces it to a 6 x 6 Hessian with norm and dot reductions and
// solves the ECC update in closed form on the host.  Apart from the grid, the
// gradient and the Jacobian kernels, every step is a public operation or an
// image operator on the default stream; the reductions make the host wait.
#include <cmath>
#include <cstdio>

#include "zorvcv.h"
#include "zorvInternals.h"
#include "zorval.h"
#include "zorvgt.h"
#include "zorvif.h"
#include "zorvis.h"

// XGrid = x and YGrid = y at every pixel; pitch in floats.
struct kernel_generate_coordinate_grid_32fc1 {
    float* XGrid;
    float* YGrid;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * pitch + x;
        XGrid[i] = static_cast<float>(x);
        YGrid[i] = static_cast<float>(y);
    }
};

// Row y of dst holds six blocks of width columns: gx X, gy X, gx Y, gy Y, gx, gy.
// sstep: row pitch of the four sources in floats, dstep: of dst.
struct kernel_image_jacobian_affine_ECC {
    const float* src1;
    const float* src2;
    const float* src3;
    const float* src4;
    float* dst;
    int width, height, sstep, dstep;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long s = static_cast<long long>(y) * sstep + x;
        const float gx = src1[s], gy = src2[s], X = src3[s], Y = src4[s];
        float* row = dst + static_cast<long long>(y) * dstep + x;
        const long long w = width;
        row[0] = gx * X;
        row[w] = gy * X;
        row[2 * w] = gx * Y;
        row[3 * w] = gy * Y;
        row[4 * w] = gx;
        row[5 * w] = gy;
    }
};

ZorvStatus zorv_generate_grid_32fc1(float* XGrid, float* YGrid, int width, int height, int pitch,
                                    zorvStream_t stream) {
    const dim3 block(16, 16, 1);
    __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                 kernel_generate_coordinate_grid_32fc1{XGrid, YGrid, width, height, pitch / 4});
    return ZORV_SUCCESS;
}

inline void zorv_image_jacobian_affine_ECC(ZorvImage& src1, ZorvImage& src2, ZorvImage& src3, ZorvImage& src4,
                                           ZorvImage& dst) {
    const int w = src1.width(), h = src1.height();
    const bool sameSize = w == src2.width() && h == src2.height() && w == src3.width() && h == src3.height() &&
                          w == src4.width() && h == src4.height();
    // The four sources are read at one pitch and dst must hold six blocks.
    const bool samePitch = src1.pitch() == src2.pitch() && src1.pitch() == src3.pitch() &&
                           src1.pitch() == src4.pitch();
    if (!sameSize || !samePitch || !dst.isInitialized() || dst.width() < 6LL * w || dst.height() < h) return;
    const dim3 block(16, 16, 1);
    __zorvLaunch(__zorvGetGrid(w, h, block), block, nullptr,
                 kernel_image_jacobian_affine_ECC{src1.ptr<float>(), src2.ptr<float>(), src3.ptr<float>(),
                                                  src4.ptr<float>(), dst.ptr<float>(), w, h, src1.pitch() / 4,
                                                  dst.pitch() / 4});
    zorv::rt::deviceSynchronize();
}

// Column block i of src1 against column block j of src2 (w columns each):
// with src1 and src2 of equal width (the Hessian) dst(i, j) is the dot of the
// two blocks; otherwise dst(0, i) is block i of src1 against src2.
void zorv_project_onto_jacobian_ECC(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst) {
    using namespace zorv;
    if (src1.width() == src2.width()) {
        const int w = src2.width() / dst.width();
        ZorvImage mat(w, src1.height(), src1.type());
        for (int i = 0; i < dst.height(); ++i) {
            src1.copyTo(mat, ZorvPoint2D<int>(0, 0), ZorvRect(i * w, 0, w, src1.height()), ZorvStream(false));
            ZorvScalar n;
            imageStatistics::norm(mat, n, ZorvStream(false));
            dst.set(i, i, 0, static_cast<float>(n[0] * n[0]));
            ZorvImage mat2(w, src2.height(), src2.type());
            for (int j = i + 1; j < dst.width(); ++j) {
                src2.copyTo(mat2, ZorvPoint2D<int>(0, 0), ZorvRect(j * w, 0, w, src2.height()), ZorvStream(false));
                ZorvScalar d;
                arithmeticLogical::dot(mat, mat2, d, ZorvStream(false));
                dst.set(j, i, 0, static_cast<float>(d[0]));
                dst.set(i, j, 0, static_cast<float>(d[0]));
            }
        }
    } else {
        const int w = src2.width();
        ZorvImage mat(w, src1.height(), src1.type());
        for (int i = 0; i < dst.height(); ++i) {
            src1.copyTo(mat, ZorvPoint2D<int>(0, 0), ZorvRect(i * w, 0, w, src1.height()), ZorvStream(false));
            ZorvScalar d;
            arithmeticLogical::dot(mat, src2, d, ZorvStream(false));
            dst.set(0, i, 0, static_cast<float>(d[0]));
        }
    }
}

inline void zorv_update_warping_matrix_ECC_affine(double map_matrix[][3], const ZorvImage& update) {
    map_matrix[0][0] += update.get(0, 0, 0);
    map_matrix[1][0] += update.get(0, 1, 0);
    map_matrix[0][1] += update.get(0, 2, 0);
    map_matrix[1][1] += update.get(0, 3, 0);
    map_matrix[0][2] += update.get(0, 4, 0);
    map_matrix[1][2] += update.get(0, 5, 0);
}

void initEye(double map[][3]) {
    map[0][0] = 1.0, map[0][1] = 0.0, map[0][2] = 0.0;
    map[1][0] = 0.0, map[1][1] = 1.0, map[1][2] = 0.0;
}

ZorvStatus zorv_ecc_8u_c1(ZorvImage& src, ZorvImage& dst, double map[][3], const int numberOfIterations,
                          const double termination_eps) {
    using namespace zorv;
    // The iteration reads both images and writes its updates into map.
    if (!src.isInitialized() || !dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!map) return ZORV_NULL_POINTER_ERROR;
    const int ws = src.width(), hs = src.height();
    const int wd = dst.width(), hd = dst.height();

    ZorvImage Xgrid(ws, hs, ZORV_32FC1), Ygrid(ws, hs, ZORV_32FC1);
    zorv_generate_grid_32fc1(Xgrid.ptr<float>(), Ygrid.ptr<float>(), ws, hs, Xgrid.pitch(), nullptr);

    ZorvImage templateZM(ws, hs, ZORV_32FC1), templateFloat(ws, hs, ZORV_32FC1);
    ZorvImage imageFloat(wd, hd, ZORV_32FC1), imageWarped(ws, hs, ZORV_32FC1);
    ZorvImage imageMask(ws, hs, ZORV_8UC1), preMask(wd, hd, ZORV_8UC1);
    preMask.set(1.0, ZorvStream(false));
    src.convertTo(templateFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false));

    ZorvImage preMaskFloat;
    preMask.convertTo(preMaskFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false));
    preMaskFloat = preMaskFloat * (0.5 / 0.95);
    arithmeticLogical::round(preMaskFloat, preMaskFloat, ZorvStream(false));
    preMaskFloat.convertTo(preMask, preMask.type(), 1.0f, 0.0f, ZorvStream(false));

    dst.convertTo(imageFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false));

    ZorvImage gradientX(wd, hd, ZORV_32FC1), gradientY(wd, hd, ZORV_32FC1);
    ZorvImage gradientXWarped(ws, hs, ZORV_32FC1), gradientYWarped(ws, hs, ZORV_32FC1);
    imageFiltering::imageGradients(imageFloat, gradientX, gradientY, ZORV_GRADIENT_CENTRAL_DIFFERENCE,
                                   ZorvStream(false));
    gradientX *= 0.5;
    gradientY *= 0.5;
    gradientX *= preMaskFloat;
    gradientY *= preMaskFloat;

    ZorvImage jacobian(6 * ws, hs, ZORV_32FC1), hessian(6, 6, ZORV_32FC1), hessianInv;
    ZorvImage imageProjection(1, 6, ZORV_32FC1), templateProjection(1, 6, ZORV_32FC1);
    ZorvImage imageProjectionHessian(1, 6, ZORV_32FC1), errorProjection(1, 6, ZORV_32FC1), deltaP(1, 6, ZORV_32FC1);
    ZorvImage error(ws, hs, ZORV_32FC1);
    // A step that fails leaves its target as it was: zeros, not whatever the
    // allocation held.
    for (ZorvImage* v : {&hessian, &imageProjection, &templateProjection, &imageProjectionHessian, &errorProjection,
                         &deltaP})
        v->set(0.0, ZorvStream(false));
    ZorvScalar imgMean, imgStd, tmpMean, tmpStd;

    if (numberOfIterations <= 0) return ZORV_SUCCESS;

    double rho = -1.0, last_rho = -termination_eps;
    for (int i = 1; i <= numberOfIterations && std::fabs(rho - last_rho) >= termination_eps; ++i) {
        geometryTransforms::warpAffineBack(imageFloat, imageWarped, map, ZORV_INTER_LINEAR, ZorvStream(false));
        geometryTransforms::warpAffineBack(gradientX, gradientXWarped, map, ZORV_INTER_LINEAR, ZorvStream(false));
        geometryTransforms::warpAffineBack(gradientY, gradientYWarped, map, ZORV_INTER_LINEAR, ZorvStream(false));
        geometryTransforms::warpAffineBack(preMask, imageMask, map, ZORV_INTER_NEAREST, ZorvStream(false));

        imageStatistics::meanStdDev(imageWarped, imgMean, imgStd, imageMask, ZorvStream(false));
        imageStatistics::meanStdDev(templateFloat, tmpMean, tmpStd, imageMask, ZorvStream(false));

        imageWarped -= imgMean;
        templateZM = templateFloat - tmpMean;

        ZorvScalar rangeMin(1), rangeMax(255), nzCountS;
        imageStatistics::countInRange(imageMask, nzCountS, rangeMin, rangeMax, ZorvStream(false));
        const double nzcount = static_cast<double>(static_cast<long long>(nzCountS[0]));

        const double tmpNorm = std::sqrt(nzcount * tmpStd[0] * tmpStd[0]);
        const double imgNorm = std::sqrt(nzcount * imgStd[0] * imgStd[0]);

        zorv_image_jacobian_affine_ECC(gradientXWarped, gradientYWarped, Xgrid, Ygrid, jacobian);
        zorv_project_onto_jacobian_ECC(jacobian, jacobian, hessian);

        // The inverse reads a packed 6 x 6 matrix.
        ZorvImage hessian_cont(6, 6, 24, 32, 1);
        if (hessian_cont.isInitialized())
            rt::memcpy2D(hessian_cont.ptr(), 24, hessian.ptr(), hessian.pitch(), 24, 6, rt::CopyKind::DeviceToDevice);
        arithmeticLogical::invert(hessian_cont, hessianInv, ZorvStream(false));

        ZorvScalar corrs;
        arithmeticLogical::dot(templateZM, imageWarped, corrs, ZorvStream(false));
        const double correlation = corrs[0];
        last_rho = rho;
        rho = correlation / (imgNorm * tmpNorm);

        zorv_project_onto_jacobian_ECC(jacobian, imageWarped, imageProjection);
        zorv_project_onto_jacobian_ECC(jacobian, templateZM, templateProjection);

        arithmeticLogical::matMul(hessianInv, imageProjection, imageProjectionHessian, ZorvStream(false));

        ZorvScalar dot_product;
        arithmeticLogical::dot(imageProjection, imageProjectionHessian, dot_product, ZorvStream(false));
        const double lambda_n = imgNorm * imgNorm - dot_product[0];
        arithmeticLogical::dot(templateProjection, imageProjectionHessian, dot_product, ZorvStream(false));
        const double lambda_d = correlation - dot_product[0];

        if (lambda_d <= 0.0) {
            std::printf(
                "The algorithm stopped before its convergence. The correlation is going to be minimized. Images "
                "may be uncorrelated or non-overlapped\n");
            std::fflush(stdout);
            return ZORV_UNKNOWN_ERROR;
        }

        const double lambda = lambda_n / lambda_d;
        arithmeticLogical::multiply(templateZM, lambda, error, ZorvStream(false));
        error -= imageWarped;

        zorv_project_onto_jacobian_ECC(jacobian, error, errorProjection);
        arithmeticLogical::matMul(hessianInv, errorProjection, deltaP, ZorvStream(false));

        zorv_update_warping_matrix_ECC_affine(map, deltaP);
    }
    return ZORV_SUCCESS;
}

namespace zorv {
namespace computerVision {

ZorvStatus findTransformECC(ZorvImage& templ, ZorvImage& input, Zorv64f t[][3], Zorv32s iterations,
                            Zorv64f epsilon, const ZorvStream& stream) {
    (void)stream;
    if (!input.isInitialized() || !templ.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (input.type() != templ.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (templ.type() != ZORV_8UC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    return zorv_ecc_8u_c1(templ, input, t, iterations, epsilon);
}

}  // namespace computerVision
}  // namespace zorv
